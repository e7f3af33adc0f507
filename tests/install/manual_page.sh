#!/bin/sh
# The manual page renders with man, and its formatter, groff, has no warning about it; it has
# each of the sections named after it.
page=${1:?usage: manual_page.sh page.1 SECTION...}
shift
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || { echo "groff failed on $page"; exit 1; }
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
for section in "$@"; do
    MANWIDTH=80 man -l "$page" | grep -q "^$section\$" || { echo "man -l $page: no $section"; exit 1; }
done

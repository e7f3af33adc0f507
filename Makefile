# The two set-up commands: `make demo` runs the shipped example, `make test` builds and runs the
# tests. Both install the missing Debian packages first when run as root. `make install
# PREFIX=dir` installs the program, its manual page and the solver library under dir.
# man-db renders the manual page in a test.
PACKAGES := cmake g++ make libeigen3-dev libgtest-dev libbenchmark-dev man-db python3-matplotlib parallel
# The benchmarks also run peers from other libraries; the program never links them.
BENCH_PACKAGES := libboost-dev libsundials-dev python3
# For the Slurm engine's test, which is skipped without them: `make deps-slurm`.
SLURM_PACKAGES := slurmctld slurmd slurm-client munge
BUILD ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: demo test bench deps deps-bench deps-slurm install-packages build install clean

deps:
	@$(MAKE) install-packages LIST="$(PACKAGES)"

deps-bench:
	@$(MAKE) install-packages LIST="$(PACKAGES) $(BENCH_PACKAGES)"

deps-slurm:
	@$(MAKE) install-packages LIST="$(SLURM_PACKAGES)"

install-packages:
	@missing=$$(for p in $(LIST); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  elif sudo -n true 2>/dev/null; then \
	    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages; install them with:"; \
	    echo "  sudo apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)/kesmor

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: deps-bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DKESMOR_TESTS=OFF -DKESMOR_BENCH=ON >/dev/null
	cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/bench_*; do echo "== $$b"; $$b; done
	@echo "== whole processes"; bench/whole_process.py $(BUILD)-bench $(BUILD)-bench/kesmor

clean:
	rm -rf $(BUILD) $(BUILD)-bench

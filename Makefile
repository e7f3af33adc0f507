# The two set-up commands: `make demo` runs the shipped example, `make test` builds and runs the
# tests. Both install the missing Debian packages first when run as root. `make install
# PREFIX=dir` installs the program, its manual page and the solver library under dir.
# man-db renders the manual page in a test, clang-format checks the layout of the sources;
# pybind11 and the Python headers build the module "kesmor", NumPy holds its arrays.
PACKAGES := cmake g++ make clang-format libeigen3-dev libgtest-dev libbenchmark-dev man-db python3-matplotlib parallel pybind11-dev python3-pybind11 python3-dev python3-numpy
# The benchmarks also run peers from other libraries; the program never links them.
BENCH_PACKAGES := libboost-dev libsundials-dev python3
# For the Slurm engine's test, which is skipped without them: `make deps-slurm`.
SLURM_PACKAGES := slurmctld slurmd slurm-client munge
# make fuzz only: clang with its libFuzzer runtime.
FUZZ_PACKAGES := clang libclang-rt-14-dev
BUILD ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

FUZZ_SECONDS ?= 30
FUZZ_TARGETS := settings ops params states ld temp vern pmpt stpt seed_time seed_data whole_run

.PHONY: demo test sanitize tsan fuzz bench deps deps-bench deps-slurm fuzz-deps install-packages build install clean

deps:
	@$(MAKE) install-packages LIST="$(PACKAGES)"

deps-bench:
	@$(MAKE) install-packages LIST="$(PACKAGES) $(BENCH_PACKAGES)"

deps-slurm:
	@$(MAKE) install-packages LIST="$(SLURM_PACKAGES)"

fuzz-deps:
	@$(MAKE) install-packages LIST="$(FUZZ_PACKAGES)"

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

# The whole test suite again under AddressSanitizer and UBSan, in a build directory of its own.
sanitize: deps
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESMOR_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

# The Python module under ThreadSanitizer, and its test of eight threads running models at once
# (the interpreter is not instrumented: the runtime is preloaded).
tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESMOR_TESTS=OFF -DKESMOR_STATIC_PROGRAM=OFF \
	  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	cmake --build $(BUILD)-tsan -j $(JOBS) --target kesmor kesmor_python
	cd tests/python && TSAN_OPTIONS="halt_on_error=1 report_signal_unsafe=0" \
	  LD_PRELOAD=$$(g++ -print-file-name=libtsan.so) PYTHONPATH=$(abspath $(BUILD))-tsan/python \
	  KESMOR=$(abspath $(BUILD))-tsan/kesmor /usr/bin/python3 -m unittest test_bits.ThreadsShareNothing test_study_points

# Each libFuzzer target for FUZZ_SECONDS, from the seed corpus in tests/fuzz/ (new inputs go to
# $(BUILD)-fuzz/corpus/); a finding (crash, leak, sanitizer report, timeout) stops with its input.
# The targets' scratch directories go to a tmpfs where there is one: the file system is most of
# the time of an input.
fuzz: fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESMOR_TESTS=OFF -DKESMOR_FUZZ=ON >/dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	@f=$(abspath $(BUILD))-fuzz; scratch=$${TMPDIR:-/dev/shm}; [ -d "$$scratch" ] || scratch=/tmp; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $$f/corpus/$$t $$f/findings; \
	  TMPDIR=$$scratch $$f/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=30 -print_final_stats=1 \
	    -artifact_prefix=$$f/findings/$$t- $$f/corpus/$$t $(CURDIR)/tests/fuzz/$$t \
	    > $$f/$$t.log 2>&1 || { tail -40 $$f/$$t.log; exit 1; }; \
	  echo "fuzz_$$t: $$(sed -n 's/^stat::number_of_executed_units: *//p' $$f/$$t.log) runs, no finding"; \
	done

bench: deps-bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DKESMOR_TESTS=OFF -DKESMOR_BENCH=ON >/dev/null
	cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/bench_*; do echo "== $$b"; $$b; done
	@echo "== whole processes"; bench/whole_process.py $(BUILD)-bench $(BUILD)-bench/kesmor
	@echo "== branches"; bench/branch_hopf.py $(BUILD)-bench/kesmor $(BUILD)-bench/kesmor-branch \
	    $(BUILD)-bench/bench/branch_model
	bench/branch_entrainment.py $(BUILD)-bench/kesmor $(BUILD)-bench/kesmor-branch
	bench/branch_cost.py $(BUILD)-bench/kesmor $(BUILD)-bench/kesmor-branch

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-sanitize $(BUILD)-fuzz

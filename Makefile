# Front door: `make run` and `make test` set everything up on a fresh Debian 12.
BUILD     ?= build
SAN_BUILD ?= build-san
JOBS      ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-fast test-san bench gui screenshot format clean
.PHONY: python package package-check

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLIGHTLEAK_WERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# One calculation on the default inputs by the accurate method (the default);
# writes result.txt in the current folder.
run: build
	./$(BUILD)/bin/flightleak

# Every test, in the normal build and under AddressSanitizer + UBSan.
test: test-fast test-san

test-fast: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-san: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLIGHTLEAK_WERROR=ON \
	  -DFLIGHTLEAK_SANITIZE=ON -DFLIGHTLEAK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD)/bin/flightleak_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	./$(BUILD)/bin/flightleak_study_bench
	if [ -x ./$(BUILD)/bin/flightleak_figures_bench ]; then ./$(BUILD)/bin/flightleak_figures_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; fi

gui: build
	./$(BUILD)/bin/flightleak-gui

screenshot: build
	bash scripts/screenshot.sh $(BUILD)/bin/flightleak-gui docs/figures/main-window.png

# The Python module alone; import it with PYTHONPATH=$(BUILD)/python.
python: configure
	cmake --build $(BUILD) -j $(JOBS) --target flightleak_python

# The Debian package $(BUILD)/flightleak_<version>_amd64.deb.
package: build
	cd $(BUILD) && cpack -G DEB

# Installs the package for real with apt-get (root, or sudo), runs the
# programs and the module from the system, removes it. Changes the machine:
# never part of `make test`.
package-check: package
	bash packaging/install-check.sh $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD)

# The pictures of the documentation (docs/figures/): the figures of the default
# run, a study's figure, the main window after a run and the results window on
# the run's JSON. Builds only the programs it runs.
.PHONY: docs-figures
docs-figures: configure
	cmake --build $(BUILD) -j $(JOBS) --target docs-figures

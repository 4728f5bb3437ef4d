# Two entry points: `make demo` and `make test`. Everything else is internal.
JOBS ?= $(shell nproc)

.PHONY: demo test deps build clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build/plain -j $(JOBS)

test: deps
	@bash scripts/run-tests.sh

# make demo: serves the relay page (the whole road: frame add-ons and the
# loudness ranking); make demo HEADLESS=1: headless browsers; FRAMES=1 with
# either: the frame road without the ranking; STREAMS=1: stream to stream;
# IP=<address>: the served page and its ICE on that address of this machine.
demo: build
	@HEADLESS="$(HEADLESS)" FRAMES="$(FRAMES)" STREAMS="$(STREAMS)" PORT="$(PORT)" IP="$(IP)" bash scripts/demo.sh

clean:
	rm -rf build

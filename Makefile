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

# make demo: serves the relay page; make demo HEADLESS=1: two headless browsers;
# FRAMES=1 with either: the media goes through the frame add-ons; RANKING=1:
# also several publishers' audio ranked by loudness.
demo: build
	@HEADLESS="$(HEADLESS)" FRAMES="$(FRAMES)" RANKING="$(RANKING)" PORT="$(PORT)" bash scripts/demo.sh

clean:
	rm -rf build

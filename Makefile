# Pendyx: `make run` starts the app, `make test` runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
APP := $(BUILD_DIR)/pendyx
# `make install` puts Pendyx in PREFIX (DESTDIR, when given, in front of it).
PREFIX ?= $(if $(filter 0,$(shell id -u)),/usr/local,$(HOME)/.local)
export DESTDIR

.PHONY: deps build run test test-native test-page test-browser test-desktop screenshots bench clean install uninstall

deps:
	@scripts/install-deps.sh

build: deps
	@if [ -f native/CMakeLists.txt ]; then \
	  cmake -S native -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && \
	  cmake --build $(BUILD_DIR) -j $(JOBS); \
	fi

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "Pendyx needs a graphical display: no DISPLAY or WAYLAND_DISPLAY is set." >&2; exit 1; \
	fi
	$(APP)

install: build
	cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

uninstall:
	cmake -DPREFIX="$(PREFIX)" -P native/cmake/uninstall.cmake

test: build
	@scripts/run-tests.sh

test-native: build
	@scripts/run-tests.sh native
test-page: deps
	@scripts/run-tests.sh page
test-browser: deps
	@scripts/run-tests.sh browser
test-desktop: build
	@scripts/run-tests.sh desktop

# Screenshots of every theme, layout and layer for a person to look over.
screenshots: deps
	@node --test tests/looks/

bench: build
	@for b in bench/*.js; do [ -f "$$b" ] && node "$$b"; done

clean:
	rm -rf $(BUILD_DIR)

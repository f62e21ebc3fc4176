# Top-level commands: `make demo`, `make check`, `make bench`, `make fuzz`,
# `make install`, `make deb`, `make windows`.
# Every target first makes sure the Debian packages it needs are installed,
# and only those.

JOBS     ?= $(shell nproc)
BUILD    := build
ASAN     := build-asan
BENCHDIR := build-bench
FUZZDIR  := build-fuzz
DEBDIR   := build-deb
# `make install PREFIX=/usr DESTDIR=/tmp/stage` installs under /tmp/stage/usr.
PREFIX   ?= /usr/local
DESTDIR  ?=
WINDIR   := build-windows
# `make fuzz FUZZ_SECONDS=600` runs each fuzz target ten minutes.
FUZZ_SECONDS ?= 60

# Debian packages, per target. Each target installs the missing ones of its
# own list (tools/install_packages.sh: apt-get, with sudo when not root; a
# service a package would start stays stopped), and nothing more:
# `make print-DEMO_PACKAGES` shows a list.
# The programs alone (`make install`).
BUILD_PACKAGES := cmake g++ make pkg-config libncurses-dev libsqlite3-dev \
                  libcups2-dev libhpdf-dev
# `make demo`: the programs and tmux, which shows them.
DEMO_PACKAGES := $(BUILD_PACKAGES) tmux
# `make deb`: the programs, and what builds and checks the package.
DEB_PACKAGES := $(BUILD_PACKAGES) dpkg-dev lintian man-db groff-base file
# `make check`: the tests as well: GoogleTest, cpp-httplib (an HTTP client
# of the board's page), tmux for the end-to-end runs,
# Direwolf for the radio ones, a CUPS scheduler and PDF printer of their own,
# nginx and Chromium for the board's pages, sqlite3, clang-format, and the
# package's own check.
CHECK_PACKAGES := $(DEB_PACKAGES) libgtest-dev libgmock-dev libcpp-httplib-dev tmux direwolf \
                  chromium cups printer-driver-cups-pdf poppler-utils nginx \
                  sqlite3 clang-format
# `make bench`: the programs, Google Benchmark, and what the whole-process
# runs start.
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev tmux direwolf sqlite3
# ARM boards at stage controls: `make deb ARCH=arm64` or `ARCH=armhf`
# cross-builds the package for that processor with Debian's cross toolchain
# and that architecture's libraries (multiarch: dpkg --add-architecture), and
# checks it as `make deb` does, its programs run under qemu-user. `make
# check` also builds and tests both, under emulation, where their
# cross toolchains are installed (`make deb ARCH=...` installs one).
ARCH ?=
ARM_ARCHES := arm64 armhf
CROSS_GXX_arm64 := aarch64-linux-gnu-g++
CROSS_GXX_armhf := arm-linux-gnueabihf-g++
CROSS_LIBS := libncurses-dev libsqlite3-dev libcups2-dev libhpdf-dev
# The cross toolchain, the emulator and the libraries of architecture $(1);
# the tests' libraries too with $(2) set.
cross_packages = crossbuild-essential-$(1) qemu-user $(addsuffix :$(1),$(CROSS_LIBS) \
                 $(if $(2),libgtest-dev libgmock-dev libcpp-httplib-dev))
ifneq ($(ARCH),)
  ifeq ($(filter $(ARCH),$(ARM_ARCHES)),)
    $(error ARCH=$(ARCH): only $(ARM_ARCHES) are built here)
  endif
  DEB_PACKAGES += $(call cross_packages,$(ARCH))
  DEBDIR := build-deb-$(ARCH)
endif
# The build of the programs alone, without the tests (`make demo`, `make
# install`).
PROGDIR := build-programs

INSTALL_PACKAGES := bash tools/install_packages.sh

.PHONY: all setup setup-build setup-demo setup-deb fuzz-setup windows-setup windows windows-build \
        windows-check-build arm-check-build arm-setup programs build asan check bench fuzz demo install deb clean

all: build

# `make print-CHECK_PACKAGES`: a variable's value.
print-%:
	@echo $($*)

setup:
	@$(INSTALL_PACKAGES) $(CHECK_PACKAGES)
setup-build:
	@$(INSTALL_PACKAGES) $(BUILD_PACKAGES)
setup-demo:
	@$(INSTALL_PACKAGES) $(DEMO_PACKAGES)
setup-deb:
	@$(INSTALL_PACKAGES) $(DEB_PACKAGES)

# The installed programs and their manual pages, nothing of the tests.
programs: setup-build
	cmake -S . -B $(PROGDIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCR_TESTS=OFF >/dev/null
	cmake --build $(PROGDIR) -j $(JOBS) --target programs

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

asan: setup
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DCR_SANITIZE=ON >/dev/null
	cmake --build $(ASAN) -j $(JOBS)

# Every test, in the plain build and in the sanitizer build; the Windows
# build's too, under Wine, where the cross compiler is installed (`make
# windows` installs it; without it those tests are reported as skipped).
check: build asan windows-check-build arm-check-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300

# ThreadSanitizer: the test programs that start threads, or run programs
# that do (ctest label ..._threads), and those programs, built with
# -fsanitize=thread in $(TSAN) and run; part of `check`.
TSAN := build-tsan
TSAN_TARGETS := link_tests node_tests server_tests board_tests
.PHONY: tsan tsan-clean
tsan: setup
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCR_TSAN=ON >/dev/null
	cmake --build $(TSAN) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest -L _threads --output-on-failure -j $(JOBS) --timeout 300
check: tsan
clean: tsan-clean
tsan-clean:
	rm -rf $(TSAN)

# Benchmarks: Google Benchmark programs and whole-process runs. Never part of `check`.
bench:
	@$(INSTALL_PACKAGES) $(BENCH_PACKAGES)
	cmake -S . -B $(BENCHDIR) -DCMAKE_BUILD_TYPE=Release -DCR_BENCH=ON -DCR_TESTS=OFF >/dev/null
	cmake --build $(BENCHDIR) -j $(JOBS)
	bash bench/run.sh $(BENCHDIR)

# Only `make fuzz` needs these (clang with libFuzzer and its sanitizer runtimes).
FUZZ_PACKAGES := clang libclang-rt-14-dev

fuzz-setup:
	@$(INSTALL_PACKAGES) $(BUILD_PACKAGES) $(FUZZ_PACKAGES)

# Fuzzing: builds the libFuzzer targets with clang and runs each for
# FUZZ_SECONDS on its corpus in fuzz/corpus/; findings land in
# $(FUZZDIR)/fuzz-scratch, never in the repository. Not part of `check`,
# which replays the stored inputs in the normal builds.
fuzz: fuzz-setup
	cmake -S . -B $(FUZZDIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCR_FUZZ=ON -DCR_TESTS=OFF >/dev/null
	cmake --build $(FUZZDIR) -j $(JOBS) --target fuzz_targets
	bash fuzz/run.sh $(FUZZDIR) $(FUZZ_SECONDS)

# Only `make windows` needs these: the MinGW-w64 cross compiler (posix
# threads), Wine to run the Windows tests, and what makes the SQLite
# amalgamation from Debian's source package (dpkg-dev unpacks it, tcl runs
# SQLite's own build of it), and the MinGW-w64 zlib that libharu, built from
# its Debian source package for crresults, compresses its pages with.
# groff-base writes the manual pages' text, zip packs them (unzip reads the
# zip back in its test).
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix wine64 dpkg-dev tcl zip unzip groff-base \
                    libz-mingw-w64-dev

windows-setup:
	@$(INSTALL_PACKAGES) $(BUILD_PACKAGES) $(WINDOWS_PACKAGES)

# The Windows programs, cross-built into $(WINDIR)/bin, and the Wine
# configuration their tests run in, made once before the tests start.
windows-build:
	cmake -S . -B $(WINDIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(WINDIR) -j $(JOBS)
	bash tools/windows/wine_prefix.sh $(WINDIR)

windows-check-build:
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then \
	  $(MAKE) --no-print-directory windows-build; \
	else \
	  echo "Windows build SKIPPED: MinGW-w64 is not installed (make windows installs it)"; \
	fi

# The Windows programs and their zip: $(WINDIR)/rallytiming-windows.zip.
windows: windows-setup windows-build
	bash tools/windows/package.sh $(WINDIR)

# A whole rally on this machine, in a fresh folder (the last one's kept as
# $(BUILD)/demo.prev); `make demo KEEP=1` goes on with the last one.
demo: setup-demo programs
	bash tools/demo.sh $(PROGDIR) $(if $(filter 1 yes,$(KEEP)),--keep)

# The programs and their manual pages under $(DESTDIR)$(PREFIX).
install: programs
	DESTDIR='$(DESTDIR)' cmake --install $(PROGDIR) --prefix '$(PREFIX)'

# The Debian package, built with Debian's hardening flags in $(DEBDIR) and
# checked (lintian, install into a scratch root, manual pages, removal); it is
# left in $(DEBDIR)/package/.
deb: setup-deb
	DEB_BUILD_MAINT_OPTIONS=hardening=+all; export DEB_BUILD_MAINT_OPTIONS; \
	$(if $(ARCH),DEB_HOST_ARCH=$(ARCH); export DEB_HOST_ARCH;) \
	cmake -S . -B $(DEBDIR) -DCMAKE_BUILD_TYPE=Release -DCR_TESTS=OFF \
	  $(if $(ARCH),-DCMAKE_TOOLCHAIN_FILE=cmake/linux-$(ARCH).cmake) \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	cmake --build $(DEBDIR) -j $(JOBS) --target programs
	$(if $(ARCH),DEB_HOST_ARCH=$(ARCH)) bash packaging/check_package.sh $(DEBDIR) $(DEBDIR)/package

# The ARM builds with their tests, in build-arm64 and build-armhf, where the
# cross toolchain is installed (the native build's tests run theirs under
# emulation, and run the ARM programs end to end); reported as skipped
# otherwise.
arm-check-build:
	@for arch in $(ARM_ARCHES); do \
	  gxx=$$(case $$arch in arm64) echo $(CROSS_GXX_arm64);; armhf) echo $(CROSS_GXX_armhf);; esac); \
	  if command -v $$gxx >/dev/null && \
	     dpkg-query -W -f='$${Status}' libgtest-dev:$$arch 2>/dev/null | grep -q "install ok installed"; then \
	    cmake -S . -B build-$$arch -DCMAKE_TOOLCHAIN_FILE=cmake/linux-$$arch.cmake \
	      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && \
	    cmake --build build-$$arch -j $(JOBS) || exit 1; \
	  else \
	    echo "$$arch build SKIPPED: its cross toolchain is not installed (make arm-setup ARCH=$$arch installs it)"; \
	  fi; \
	done

# The cross toolchain and libraries, with the tests' ones, for ARCH.
arm-setup:
	@[ -n "$(ARCH)" ] || { echo "make arm-setup ARCH=arm64 (or armhf)"; exit 1; }
	@$(INSTALL_PACKAGES) $(call cross_packages,$(ARCH),tests)

clean:
	rm -rf $(BUILD) $(PROGDIR) $(ASAN) $(BENCHDIR) $(FUZZDIR) $(DEBDIR) $(WINDIR) \
	  $(addprefix build-,$(ARM_ARCHES)) $(addprefix build-deb-,$(ARM_ARCHES))

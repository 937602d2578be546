# Cross build for 64-bit ARM Linux from a Debian x86-64 machine (scripts/setup.sh --arch arm64):
#   cmake -S . -B build/arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
# The libraries are Debian's arm64 multiarch packages, so the sysroot is the machine's own root;
# the aarch64 tests and build-time helpers (JUCE's LV2 and VST3 ones, the preset writer) run under
# qemu's user-mode emulator, since the machine may have no binfmt_misc to start them directly.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(VT_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VT_QEMU_AARCH64};-L;/")

# pkg-config reads the arm64 packages' files only, never the build machine's (Debian's
# target-prefixed pkg-config; an environment setting would not last, since JUCE clears it while
# it configures its build-machine helper).
find_program(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config REQUIRED)

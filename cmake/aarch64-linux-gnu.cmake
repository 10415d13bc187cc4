# Cross-building for arm64 (a Raspberry Pi 4 or 5) on Debian 12 with multiarch: the compilers of
# crossbuild-essential-arm64, the :arm64 libraries beside the machine's own in
# /usr/lib/aarch64-linux-gnu, and the machine's own Qt tools (moc, rcc), which are the same for
# every target. scripts/cross-build-arm64.sh installs all of it and uses this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 libraries are found beside the machine's own, in the folder that
# CMAKE_LIBRARY_ARCHITECTURE names; pkg-config would otherwise hand out the amd64 ones.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config)
set(QT_HOST_PATH /usr)

# 32-bit x86 Linux build of the portable code: doubles on the x87 unit, as on 32-bit Windows.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -march=i686")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=i686")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
# qemu-i386 runs the static test program also where the kernel cannot run 32-bit programs.
find_program(TLV_QEMU_I386 qemu-i386)
if(TLV_QEMU_I386)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TLV_QEMU_I386})
endif()

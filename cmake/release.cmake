# The release_package target: the shipped 32-bit tlv_send.exe and its documents in one reproducible zip in the build folder.
if(TARGET tlv_send AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT TLV_COVERAGE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    # Always runs: the script is quick, and it reads documents no build step tracks.
    add_custom_target(release_package
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/release/make_package.py
            --source ${PROJECT_SOURCE_DIR} --exe $<TARGET_FILE:tlv_send> --out-dir ${CMAKE_BINARY_DIR}
        COMMENT "Packing the release zip"
        VERBATIM)
    add_dependencies(release_package tlv_send)
endif()

# The selftest_kit target: the shipped exe, the end-to-end test program as this
# 32-bit build and as the 64-bit build's, the demo receiver and selftest.bat in
# one reproducible zip beside the release zip. The 64-bit build is made by its
# own preset first; TLV_E2E_TEST_64BIT names its test program.
if(TARGET tlv_send AND TARGET sender_e2e_test AND TARGET tlv_receiver AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT TLV_COVERAGE)
    set(TLV_E2E_TEST_64BIT "${PROJECT_SOURCE_DIR}/build/windows-x86_64/tests/sender_e2e_test.exe" CACHE FILEPATH
        "The end-to-end test program of the 64-bit Windows build, packed into the self-test kit")
    add_custom_target(selftest_kit
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/release/make_selftest_kit.py
            --source ${PROJECT_SOURCE_DIR} --exe $<TARGET_FILE:tlv_send>
            --e2e-32 $<TARGET_FILE:sender_e2e_test> --e2e-64 ${TLV_E2E_TEST_64BIT}
            --receiver $<TARGET_FILE:tlv_receiver> --out-dir ${CMAKE_BINARY_DIR}
        COMMENT "Packing the self-test kit"
        VERBATIM)
    add_dependencies(selftest_kit tlv_send sender_e2e_test tlv_receiver)
endif()

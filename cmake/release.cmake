# The release_package target: the shipped 32-bit tlv_send.exe and its documents in one reproducible zip in the build folder.
if(TARGET tlv_send AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    # Always runs: the script is quick, and it reads documents no build step tracks.
    add_custom_target(release_package
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/release/make_package.py
            --source ${PROJECT_SOURCE_DIR} --exe $<TARGET_FILE:tlv_send> --out-dir ${CMAKE_BINARY_DIR}
        COMMENT "Packing the release zip"
        VERBATIM)
    add_dependencies(release_package tlv_send)
endif()

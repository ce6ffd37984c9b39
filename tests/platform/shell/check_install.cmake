# Installs the build into a fresh prefix and checks what a Linux desktop needs: the program, its
# desktop entry and the hicolor icons at their stated sizes.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install failed: ${rc}")
endif()

set(failures "")
if(NOT EXISTS ${PREFIX}/bin/quillark)
    list(APPEND failures "bin/quillark missing")
endif()

set(entry ${PREFIX}/share/applications/quillark.desktop)
if(EXISTS ${entry})
    file(READ ${entry} text)
    foreach(line "[Desktop Entry]" "Type=Application" "Name=quillark" "Exec=quillark" "Icon=quillark"
                 "X-Quillark-Version=1.0.7")
        string(FIND "${text}" "${line}\n" at)
        if(at EQUAL -1)
            list(APPEND failures "desktop entry lacks '${line}'")
        endif()
    endforeach()
else()
    list(APPEND failures "desktop entry missing")
endif()

foreach(size 16 24 32 48 64 128 256)
    set(png ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/quillark.png)
    if(NOT EXISTS ${png})
        list(APPEND failures "${size}x${size} icon missing")
        continue()
    endif()
    # PNG: the IHDR chunk's width and height, big-endian, at bytes 16 to 23.
    file(READ ${png} header OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING "${header}" 0 8 width)
    string(SUBSTRING "${header}" 8 8 height)
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    if(NOT width EQUAL size OR NOT height EQUAL size)
        list(APPEND failures "${size}x${size} icon is ${width}x${height}")
    endif()
endforeach()
if(NOT EXISTS ${PREFIX}/share/icons/hicolor/scalable/apps/quillark.svg)
    list(APPEND failures "scalable icon missing")
endif()

if(failures)
    string(REPLACE ";" "\n  " failures "${failures}")
    message(FATAL_ERROR "install check failed:\n  ${failures}")
endif()
message(STATUS "install layout ok")

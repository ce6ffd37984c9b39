# Installs the build with `make install`, as a user would, into fresh folders, and checks what a
# Linux desktop needs: the stripped program, its desktop entry (passed through
# desktop-file-validate when one is given) and the hicolor icons at their stated sizes. The same
# files must land under a DESTDIR staging folder when a packager sets one.
#   cmake -DSOURCE_DIR=<repo> -DBUILD_DIR=<build> -DROOT=<scratch folder> -DREADELF=<readelf>
#         [-DVALIDATE=<desktop-file-validate>] -P check_install.cmake
file(REMOVE_RECURSE ${ROOT})

# `make install` without its build step (ctest runs on a finished build), and as the top-level
# make, whatever make or packager's setting runs this test.
function(make_install)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
                --unset=DESTDIR
                make --no-print-directory -C ${SOURCE_DIR} -o build install BUILD_DIR=${BUILD_DIR}
                ${ARGN}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "make install ${ARGN} failed (${rc}):\n${out}")
    endif()
endfunction()

set(failures "")

# Checks the files installed under `prefix`; `name` tells the runs apart in the failures.
function(check_layout name prefix)
    set(found "")
    set(program ${prefix}/bin/quillark)
    if(EXISTS ${program})
        # Stripped: neither a symbol table nor debugging sections are left.
        execute_process(COMMAND ${READELF} -S --wide ${program} OUTPUT_VARIABLE sections
                        RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            list(APPEND found "${name}: readelf cannot read bin/quillark")
        elseif(sections MATCHES "\\.symtab|\\.debug_")
            list(APPEND found "${name}: bin/quillark is not stripped")
        endif()
    else()
        list(APPEND found "${name}: bin/quillark missing")
    endif()

    set(entry ${prefix}/share/applications/quillark.desktop)
    if(EXISTS ${entry})
        file(READ ${entry} text)
        foreach(line "[Desktop Entry]" "Type=Application" "Name=quillark" "Exec=quillark"
                     "Icon=quillark" "X-Quillark-Version=1.0.7")
            string(FIND "${text}" "${line}\n" at)
            if(at EQUAL -1)
                list(APPEND found "${name}: desktop entry lacks '${line}'")
            endif()
        endforeach()
        if(VALIDATE)
            # Clean means silent: no error, no warning, not even a hint.
            execute_process(COMMAND ${VALIDATE} ${entry} RESULT_VARIABLE rc
                            OUTPUT_VARIABLE said ERROR_VARIABLE said)
            if(NOT rc EQUAL 0 OR NOT said STREQUAL "")
                list(APPEND found "${name}: desktop-file-validate (${rc}): ${said}")
            endif()
        endif()
    else()
        list(APPEND found "${name}: desktop entry missing")
    endif()

    foreach(size 16 24 32 48 64 128 256)
        set(png ${prefix}/share/icons/hicolor/${size}x${size}/apps/quillark.png)
        if(NOT EXISTS ${png})
            list(APPEND found "${name}: ${size}x${size} icon missing")
            continue()
        endif()
        # PNG: the IHDR chunk's width and height, big-endian, at bytes 16 to 23.
        file(READ ${png} header OFFSET 16 LIMIT 8 HEX)
        string(SUBSTRING "${header}" 0 8 width)
        string(SUBSTRING "${header}" 8 8 height)
        math(EXPR width "0x${width}")
        math(EXPR height "0x${height}")
        if(NOT width EQUAL size OR NOT height EQUAL size)
            list(APPEND found "${name}: ${size}x${size} icon is ${width}x${height}")
        endif()
    endforeach()
    if(NOT EXISTS ${prefix}/share/icons/hicolor/scalable/apps/quillark.svg)
        list(APPEND found "${name}: scalable icon missing")
    endif()
    set(failures ${failures} ${found} PARENT_SCOPE)
endfunction()

make_install(PREFIX=${ROOT}/prefix)
check_layout("PREFIX" ${ROOT}/prefix)

# A packager's staging: everything under DESTDIR, nothing in the prefix itself.
make_install(PREFIX=${ROOT}/packaged DESTDIR=${ROOT}/stage)
check_layout("DESTDIR" ${ROOT}/stage${ROOT}/packaged)
if(EXISTS ${ROOT}/packaged)
    list(APPEND failures "DESTDIR: files went to the prefix itself")
endif()

if(NOT VALIDATE)
    message(STATUS "desktop-file-validate not found: the desktop entry was not validated")
endif()
if(failures)
    string(REPLACE ";" "\n  " failures "${failures}")
    message(FATAL_ERROR "install check failed:\n  ${failures}")
endif()
message(STATUS "install layout ok")

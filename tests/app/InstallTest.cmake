# Installs the build tree into a staging folder under a prefix of its own,
# as a package build does (DESTDIR and --prefix), and checks what the desktop
# finds there: the program, a valid menu entry that opens audio files, the
# icon at each size in the hicolor theme, and a manual page that formats
# without a warning.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P InstallTest.cmake
cmake_minimum_required(VERSION 3.25)

set(prefix /opt/zel-test)
set(stage ${WORK_DIR}/stage)
set(root ${stage}${prefix})
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT err STREQUAL "")
        message(FATAL_ERROR "${ARGN}\nexit ${status}\n${out}${err}")
    endif()
endfunction()

set(ENV{DESTDIR} ${stage})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
unset(ENV{DESTDIR})
if(EXISTS ${prefix})
    message(FATAL_ERROR "installed outside DESTDIR: ${prefix}")
endif()

foreach(path bin/zel share/applications/zel.desktop share/man/man1/zel.1)
    if(NOT EXISTS ${root}/${path})
        message(FATAL_ERROR "not installed: ${prefix}/${path}")
    endif()
endforeach()

run(${root}/bin/zel --version)

set(entry ${root}/share/applications/zel.desktop)
run(desktop-file-validate ${entry})
file(READ ${entry} entry_text)
if(NOT entry_text MATCHES "\nExec=zel %F\n")
    message(FATAL_ERROR "the entry does not pass the chosen files:\n${entry_text}")
endif()
string(REGEX MATCH "\nMimeType=[^\n]*" mime "${entry_text}")
foreach(type audio/mpeg audio/ogg audio/x-wav audio/flac audio/opus audio/mp4 audio/x-wavpack)
    if(NOT mime MATCHES "[=;]${type};")
        message(FATAL_ERROR "the entry does not open ${type}: ${mime}")
    endif()
endforeach()

# A PNG's width and height are the big-endian words at bytes 16 and 20.
foreach(size 16 32 48 64 128 256)
    set(icon ${root}/share/icons/hicolor/${size}x${size}/apps/zel.png)
    if(NOT EXISTS ${icon})
        message(FATAL_ERROR "no ${size}x${size} icon")
    endif()
    file(READ ${icon} header LIMIT 24 HEX)
    string(SUBSTRING ${header} 0 16 signature)
    string(SUBSTRING ${header} 32 16 dimensions)
    math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "" hex_size ${hex_size})
    string(LENGTH ${hex_size} digits)
    math(EXPR pad "8 - ${digits}")
    string(REPEAT 0 ${pad} zeros)
    set(word ${zeros}${hex_size})
    string(TOLOWER "${word}${word}" expected)
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL expected)
        message(FATAL_ERROR "${icon} is not a ${size}x${size} PNG: ${header}")
    endif()
endforeach()

run(groff -ww -z -man ${root}/share/man/man1/zel.1)

# Writes a text file as Windows users open it: CR LF line ends, and only the lines meant for the
# installation it goes with. A line of SOURCE that begins with "window:" is kept (without those
# words) where the window program is installed, one that begins with "converter:" where the
# converter is installed alone; @VERSION@ is the project's version.
#   cmake -D SOURCE=... -D OUTPUT=... -D WINDOW=yes|no -D VERSION=... -P WindowsText.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${SOURCE} _text)
string(REPLACE "\r\n" "\n" _text "\n${_text}")
if(WINDOW)
    set(_kept window)
    set(_dropped converter)
else()
    set(_kept converter)
    set(_dropped window)
endif()
string(REGEX REPLACE "\n${_dropped}:[^\n]*" "" _text "${_text}")
string(REPLACE "\n${_kept}:" "\n" _text "${_text}")
string(REPLACE "@VERSION@" "${VERSION}" _text "${_text}")
string(SUBSTRING "${_text}" 1 -1 _text)
string(REPLACE "\n" "\r\n" _text "${_text}")
file(WRITE ${OUTPUT} "${_text}")

# Makes one file of a package from its source, at build time:
#
#   cmake -DMODE=gzip|crlf|configure-crlf|manual-text -DIN=source -DOUT=target
#         [-DGZIP=gzip] [-DGROFF=groff] [-DKIROMOV_VERSION=x.y.z] -P dist_file.cmake
#
#   gzip            compressed as Debian wants (-9, no name or time stamp)
#   crlf            every line end made CR LF
#   configure-crlf  @KIROMOV_VERSION@ filled in, then CR LF
#   manual-text     a manual page rendered by groff as plain ASCII text (no
#                   overstrikes for bold or underline), then CR LF
cmake_minimum_required(VERSION 3.20)

get_filename_component(out_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")

if(MODE STREQUAL "gzip")
  execute_process(COMMAND "${GZIP}" -9 -n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${OUT}")
    message(FATAL_ERROR "${GZIP} -9 -n -c ${IN} failed: ${status}")
  endif()
elseif(MODE STREQUAL "crlf")
  file(READ "${IN}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${OUT}" "${text}")
elseif(MODE STREQUAL "configure-crlf")
  configure_file("${IN}" "${OUT}" @ONLY NEWLINE_STYLE CRLF)
elseif(MODE STREQUAL "manual-text")
  execute_process(COMMAND "${GROFF}" -man -Tascii -P-c -P-b -P-u -P-o "${IN}"
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "${GROFF} -man -Tascii ${IN} failed: ${status}")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${OUT}" "${text}")
else()
  message(FATAL_ERROR "dist_file.cmake: unknown MODE '${MODE}'")
endif()

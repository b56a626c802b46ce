# Writes the manual page ovix.1 (and ovix.1.gz) from the program's own --help texts, so the
# page says exactly what `ovix --help` and `ovix COMMAND --help` say.
#   cmake -DOVIX=<ovix program> -DOUT=<dir> -DVERSION=<version> -P OvixManPage.cmake

function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  # A line starting with '.' or "'" would be read as a request.
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(help_of out)
  execute_process(COMMAND ${OVIX} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc
                  ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "`ovix ${ARGN} --help` failed (${rc})")
  endif()
  roff_escape("${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

help_of(main)
string(TIMESTAMP today "%Y-%m-%d" UTC)
set(page ".TH OVIX 1 \"${today}\" \"ovix ${VERSION}\" \"User Commands\"
.SH NAME
ovix \\- head tracking for Linux: TrackIR, webcams and Wiimote
.SH SYNOPSIS
.B ovix
.I COMMAND
[\\fIOPTIONS\\fR]
.SH DESCRIPTION
.nf
${main}.fi
.SH COMMANDS
")
# The commands are the indented lines of the main help: "  name  summary".
string(REGEX MATCHALL "\n  [a-z]+ " lines "${main}")
foreach(line ${lines})
  string(STRIP "${line}" command)
  help_of(text ${command})
  string(APPEND page ".SS ${command}\n.nf\n${text}.fi\n")
endforeach()
string(APPEND page ".SH FILES
.TP
.I ~/.config/ovix/ovix1.conf
the configuration (\\fBovix config keys\\fR lists every setting with its range)
.TP
.I ~/.config/ovix/ovix1.conf.bak
the previous configuration, saved before \\fBovix config\\fR changes device or model
.SH SEE ALSO
.B mote_relay --help,
the guide in /opt/ovix-${VERSION}/share/ovix/guide.md
")
file(WRITE ${OUT}/ovix.1 "${page}")
file(ARCHIVE_CREATE OUTPUT ${OUT}/ovix.1.gz PATHS ${OUT}/ovix.1 FORMAT raw COMPRESSION GZip)

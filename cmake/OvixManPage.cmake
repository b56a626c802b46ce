# Writes the manual pages ovix.1, mote_relay.1 and ovix-gui.1 (and their .gz) from the programs'
# own --help texts, so a page says exactly what `ovix --help`, `ovix COMMAND --help`,
# `mote_relay --help` and `ovix-gui --help` say.
#   cmake -DOVIX=<ovix> [-DMOTE_RELAY=<mote_relay>] [-DOVIX_GUI=<ovix-gui>] -DOUT=<dir> -DVERSION=<version>
#         -P OvixManPage.cmake

function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  # A line starting with '.' or "'" would be read as a request.
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(help_of out)
  help_of_program(text ${OVIX} ${ARGN})
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(help_of_program out program)
  execute_process(COMMAND ${program} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc
                  ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "`${program} ${ARGN} --help` failed (${rc})")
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
.BR ovix-gui (1),
.BR mote_relay (1),
the guide in /opt/ovix-${VERSION}/share/ovix/guide.md
")
file(WRITE ${OUT}/ovix.1 "${page}")
file(ARCHIVE_CREATE OUTPUT ${OUT}/ovix.1.gz PATHS ${OUT}/ovix.1 FORMAT raw COMPRESSION GZip)

if(MOTE_RELAY)
  help_of_program(relay ${MOTE_RELAY})
  file(WRITE ${OUT}/mote_relay.1 ".TH MOTE_RELAY 1 \"${today}\" \"ovix ${VERSION}\" \"User Commands\"
.SH NAME
mote_relay \\- relays a Wiimote's infrared points to the ovix head tracker
.SH DESCRIPTION
.nf
${relay}.fi
.SH SEE ALSO
.BR ovix (1)
")
  file(ARCHIVE_CREATE OUTPUT ${OUT}/mote_relay.1.gz PATHS ${OUT}/mote_relay.1 FORMAT raw
       COMPRESSION GZip)
endif()

if(OVIX_GUI)
  help_of_program(gui ${OVIX_GUI})
  file(WRITE ${OUT}/ovix-gui.1 ".TH OVIX-GUI 1 \"${today}\" \"ovix ${VERSION}\" \"User Commands\"
.SH NAME
ovix-gui \\- the configuration window of the ovix head tracker
.SH DESCRIPTION
.nf
${gui}.fi
.SH FILES
.TP
.I ~/.config/ovix/ovix1.conf
the configuration the window reads and writes
.SH SEE ALSO
.BR ovix (1),
the guide in /opt/ovix-${VERSION}/share/ovix/guide.md (its section on the window)
")
  file(ARCHIVE_CREATE OUTPUT ${OUT}/ovix-gui.1.gz PATHS ${OUT}/ovix-gui.1 FORMAT raw COMPRESSION GZip)
endif()

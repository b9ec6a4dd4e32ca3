# Writes the manual page of quillora-cli with help2man: the top-level --help
# and --version, then every command's own --help as a section of its own.
#   cmake -DPROGRAM=quillora-cli -DHELP2MAN=help2man -DOUTPUT=quillora-cli.1 -P QuilloraManPage.cmake
set(commands escape fetch html2text regex sources search work chapter download export shelf update)
set(include "[DESCRIPTION]\nquillora-cli finds, reads and saves web novels from sources you describe: \
a name, a search address and six regular expressions each.\n\n")
foreach(command IN LISTS commands)
  execute_process(COMMAND "${PROGRAM}" ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "quillora-cli ${command} --help failed: ${result}")
  endif()
  # The exit codes every help ends with are said once, under EXIT STATUS.
  string(FIND "${help}" "\nExit codes (the same" table)
  if(table GREATER 0)
    string(SUBSTRING "${help}" 0 ${table} help)
  endif()
  # Each command's text as it prints it, in no-fill mode, roff's own
  # characters escaped.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
  string(APPEND include "[COMMAND: ${command}]\n.nf\n${help}\n.fi\n\n")
endforeach()
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(WRITE "${dir}/quillora-cli.h2m" "${include}")
execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr
                        --name "find, read and save web novels from sources you describe"
                        --section 1 --include "${dir}/quillora-cli.h2m" --output "${OUTPUT}" "${PROGRAM}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${result}")
endif()

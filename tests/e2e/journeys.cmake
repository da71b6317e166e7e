# Lists the end-to-end journeys (run.py --list) into `out_var`. A list that
# cannot be made stops the configure and says why: journeys left unregistered
# would let the suite pass without running one.
function(vantrel_list_journeys python e2e_dir out_var)
  execute_process(COMMAND ${python} ${e2e_dir}/run.py --list
    OUTPUT_VARIABLE journeys ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0 OR journeys STREQUAL "")
    message(FATAL_ERROR "The end-to-end journeys could not be listed: `${python} ${e2e_dir}/run.py --list` "
      "ended with ${listed}.\n${errors}\nThe journeys need python3 with pyatspi (scripts/install-deps.sh "
      "installs python3-pyatspi; VANTREL_SYSTEM_PYTHON names another python3), and every journeys_*.py must import.")
  endif()
  string(REPLACE "\n" ";" journeys "${journeys}")
  set(${out_var} "${journeys}" PARENT_SCOPE)
endfunction()

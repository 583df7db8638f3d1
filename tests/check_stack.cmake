# Worst-case stack of one Aurvox_AGC_Apply, from the call-graph files GCC
# wrote beside the shipped objects, against a budget.
#   cmake -DOBJ_DIR=... -DTOOL=tools/stack_usage.py -DBUDGET=bytes -P check_stack.cmake
file(GLOB_RECURSE ci_files "${OBJ_DIR}/*.ci")
if(NOT ci_files)
  message(FATAL_ERROR "no .ci files under ${OBJ_DIR}: the engine must be built by GCC with -fcallgraph-info=su")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(COMMAND ${Python3_EXECUTABLE} ${TOOL} Aurvox_AGC_Apply ${ci_files}
                OUTPUT_VARIABLE report RESULT_VARIABLE rc)
message("${report}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "stack_usage.py failed")
endif()
string(REGEX MATCH "Aurvox_AGC_Apply: ([0-9]+) bytes" _ "${report}")
set(bytes ${CMAKE_MATCH_1})
if(bytes GREATER BUDGET)
  message(FATAL_ERROR "worst-case stack ${bytes} bytes exceeds the budget of ${BUDGET}")
endif()
message("within the budget of ${BUDGET} bytes")

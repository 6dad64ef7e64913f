# cmake -DTABLE=FILE -P read_cases.cmake: the cases that read_cases (cmake/cases.cmake) reads from
# FILE, one a line on standard output: "NAME: ARGUMENTS: EXPECTED: LABELS"; or its configure error.
cmake_minimum_required(VERSION 3.19)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/cases.cmake)
read_cases(${TABLE})
foreach(name IN LISTS case_names)
	list(JOIN labels_${name} " " labels)
	execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${name}: ${args_${name}}: ${expected_${name}}: ${labels}")
endforeach()

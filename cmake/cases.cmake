# The project's case tables: lines of name | arguments | expected, and optionally | labels
# (space-separated words), comments (#) and blank lines aside. A "|" that belongs to a field (a
# pattern's @(A|B)) is written "\|". Any other line, and one whose labels are not words (a "|"
# left unescaped in the expected events spills into them), fails the configuration, naming the
# table and the line. read_cases(TABLE [LABEL]) reads TABLE, only the cases labelled LABEL where
# one is named, into the list case_names and, for each NAME, args_NAME, expected_NAME and
# labels_NAME (a list). A change to TABLE configures again.
function(read_cases table)
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
	file(STRINGS ${table} lines)
	# An escaped "|" is held as a character that no table has while the fields are cut.
	string(ASCII 31 bar)
	set(names "")
	foreach(line IN LISTS lines)
		if(line MATCHES "^[ \t]*(#.*)?$")
			continue()
		endif()
		string(REPLACE "\\|" "${bar}" case "${line}")
		set(well_formed FALSE)
		if(case MATCHES "^([^|]*)[|]([^|]*)[|]([^|]*)([|](.*))?$")
			foreach(field 1 2 3 5)
				string(STRIP "${CMAKE_MATCH_${field}}" field_${field})
				string(REPLACE "${bar}" "|" field_${field} "${field_${field}}")
			endforeach()
			if(field_5 MATCHES "^[A-Za-z0-9_ ]*$")
				set(well_formed TRUE)
			endif()
		endif()
		if(NOT well_formed)
			message(FATAL_ERROR "${table}: not a case line (name | arguments | expected [| labels], "
				"a \"|\" within a field written \"\\|\"):\n  ${line}")
		endif()
		set(name "${field_1}")
		string(REGEX REPLACE " +" ";" labels "${field_5}")
		if(ARGC GREATER 1 AND NOT ARGV1 IN_LIST labels)
			continue()
		endif()
		list(APPEND names "${name}")
		set(args_${name} "${field_2}" PARENT_SCOPE)
		set(expected_${name} "${field_3}" PARENT_SCOPE)
		set(labels_${name} "${labels}" PARENT_SCOPE)
	endforeach()
	set(case_names "${names}" PARENT_SCOPE)
endfunction()

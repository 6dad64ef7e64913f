# The project's case tables: lines of name | arguments | expected, and optionally | labels
# (space-separated words), comments (#) and blank lines aside. A "|" that belongs to a field (a
# pattern's @(A|B)) is written "\|". A line "@NAME = EVENT, EVENT, ..." names a sequence of
# expected events (NAME lower case, digits and _), which the expected field of a later line, and a
# later sequence, may hold as an event of its own, "@NAME": it stands for the sequence, as if
# written out there. Any other line, one whose labels are not words (a "|" left unescaped in the
# expected events spills into them), a sequence named twice and an "@NAME" that no sequence
# before it names fail the configuration, naming the table and the line. read_cases(TABLE
# [LABEL]) reads TABLE, only the cases labelled LABEL where one is named, into the list case_names
# and, for each NAME, args_NAME, expected_NAME (its sequences written out) and labels_NAME (a
# list). A change to TABLE configures again.

# expand_sequences(VAR TABLE LINE): the events in VAR with each "@NAME" among them, an event of its
# own between ", " and the field's ends, replaced by the sequence named so (the caller's
# sequence_NAME, listed in sequences); an "@NAME" of none is fatal.
function(expand_sequences var table line)
	set(events "${${var}}")
	foreach(name IN LISTS sequences)
		# A "\" of the sequence's is a character of its own in the replacement.
		string(REPLACE "\\" "\\\\" sequence "${sequence_${name}}")
		set(before "")
		while(NOT events STREQUAL before)
			set(before "${events}")
			string(REGEX REPLACE "(^|, )@${name}(, |$)" "\\1${sequence}\\2" events "${events}")
		endwhile()
	endforeach()
	if(events MATCHES "(^|, )(@[a-z0-9_]+)(, |$)")
		message(FATAL_ERROR "no sequence ${CMAKE_MATCH_2} named before this line of ${table}:\n  ${line}")
	endif()
	set(${var} "${events}" PARENT_SCOPE)
endfunction()

function(read_cases table)
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
	file(STRINGS ${table} lines)
	# An escaped "|" is held as a character that no table has while the fields are cut.
	string(ASCII 31 bar)
	set(names "")
	set(sequences "")
	foreach(line IN LISTS lines)
		if(line MATCHES "^[ \t]*(#.*)?$")
			continue()
		endif()
		if(line MATCHES "^@([a-z0-9_]+)[ \t]*=[ \t]*(.*[^ \t])[ \t]*$")
			set(name "${CMAKE_MATCH_1}")
			set(events "${CMAKE_MATCH_2}")
			if(name IN_LIST sequences)
				message(FATAL_ERROR "sequence @${name} named twice, again in ${table}:\n  ${line}")
			endif()
			string(REPLACE "\\|" "|" events "${events}")
			expand_sequences(events ${table} "${line}")
			set(sequence_${name} "${events}")
			list(APPEND sequences ${name})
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
		expand_sequences(field_3 ${table} "${line}")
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

# Run by CPack once it has made the package: its control file gets the Static-Built-Using field,
# which CPack does not write, from the CPack configuration's CPACK_POWER_MONITOR_STATIC_BUILT_USING
# (e.g. "musl (= 1.2.3-1)"). dpkg-deb unpacks the package and builds it again with the field, the
# files' modes and times kept and root as their owner; with SOURCE_DATE_EPOCH set it clamps the
# times to it, so that two builds still give the same bytes.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
	set(tree "${deb}.tree")
	file(REMOVE_RECURSE "${tree}")
	execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" RESULT_VARIABLE failed)
	if(NOT failed EQUAL 0)
		message(FATAL_ERROR "cannot unpack ${deb}: ${failed}")
	endif()
	file(READ "${tree}/DEBIAN/control" control)
	string(REPLACE "\nDescription:" "\nStatic-Built-Using: ${CPACK_POWER_MONITOR_STATIC_BUILT_USING}\nDescription:"
		control "${control}")
	file(WRITE "${tree}/DEBIAN/control" "${control}")
	execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}"
		OUTPUT_QUIET RESULT_VARIABLE failed)
	if(NOT failed EQUAL 0)
		message(FATAL_ERROR "cannot build ${deb} again with its Static-Built-Using field: ${failed}")
	endif()
	file(REMOVE_RECURSE "${tree}")
endforeach()

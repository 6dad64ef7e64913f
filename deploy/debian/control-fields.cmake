# Run by CPack once it has made the package: the package made again by dpkg-deb, as a Debian build
# makes it, with the control fields that CPack does not write as Debian's tools do, and the same
# bytes from every build of the same sources. From the CPack configuration:
#   CPACK_POWER_MONITOR_STATIC_BUILT_USING  the Static-Built-Using field (e.g. "musl (= 1.2.3-1)"),
#                                           added where it is set
#   CPACK_POWER_MONITOR_SOURCE_DATE_EPOCH   the time of the changelog's newest entry, which every
#                                           file and member of the package is given unless
#                                           SOURCE_DATE_EPOCH is set when CPack runs (a
#                                           rebuilder's): dpkg-deb clamps the times to it
# Installed-Size is computed as dpkg-gencontrol computes it in a Debian package's build (CPack
# counts otherwise): over the tree that dpkg-gencontrol is given there, the package's files and
# its control directory with the maintainer scripts and conffiles but not yet the control file and
# md5sums, each regular file and symbolic link its size rounded up to whole KiB, each directory 1.
# CPack's tree holds no hard links, which dpkg-gencontrol would count once.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
	set(tree "${deb}.tree")
	file(REMOVE_RECURSE "${tree}")
	execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" RESULT_VARIABLE failed)
	if(NOT failed EQUAL 0)
		message(FATAL_ERROR "cannot unpack ${deb}: ${failed}")
	endif()

	file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
	list(REMOVE_ITEM entries "${tree}/DEBIAN/control" "${tree}/DEBIAN/md5sums")
	# The tree's own directory counts as well.
	set(kib 1)
	foreach(entry IN LISTS entries)
		if(IS_SYMLINK "${entry}")
			file(READ_SYMLINK "${entry}" target)
			string(LENGTH "${target}" bytes)
		elseif(IS_DIRECTORY "${entry}")
			math(EXPR kib "${kib} + 1")
			continue()
		else()
			file(SIZE "${entry}" bytes)
		endif()
		math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
	endforeach()

	file(READ "${tree}/DEBIAN/control" control)
	if(NOT control MATCHES "\nInstalled-Size: [0-9]+\n")
		message(FATAL_ERROR "${deb}: CPack wrote no Installed-Size field")
	endif()
	string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
	if(CPACK_POWER_MONITOR_STATIC_BUILT_USING)
		string(REPLACE "\nDescription:"
			"\nStatic-Built-Using: ${CPACK_POWER_MONITOR_STATIC_BUILT_USING}\nDescription:" control "${control}")
	endif()
	file(WRITE "${tree}/DEBIAN/control" "${control}")

	set(epoch "")
	if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_POWER_MONITOR_SOURCE_DATE_EPOCH)
		set(epoch SOURCE_DATE_EPOCH=${CPACK_POWER_MONITOR_SOURCE_DATE_EPOCH})
	endif()
	execute_process(COMMAND ${CMAKE_COMMAND} -E env ${epoch} dpkg-deb --root-owner-group --build "${tree}" "${deb}" OUTPUT_QUIET RESULT_VARIABLE failed)
	if(NOT failed EQUAL 0)
		message(FATAL_ERROR "cannot make ${deb} again with its control fields: ${failed}")
	endif()
	file(REMOVE_RECURSE "${tree}")
endforeach()

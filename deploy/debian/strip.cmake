# Run by CPack on the staged tree before it makes the package: the executables stripped as Debian
# strips them (dh_strip), of every symbol and of the .comment and .note sections, which the
# compiler and the C library leave and nothing on the device reads. Only the package's copy: a
# plain `cmake --install` still installs the executable as it was built.
#
# From the CPack configuration: CPACK_POWER_MONITOR_STRIP, the toolchain's strip, and
# CPACK_POWER_MONITOR_EXECUTABLES, the executables by their paths on the device.
foreach(executable IN LISTS CPACK_POWER_MONITOR_EXECUTABLES)
	execute_process(COMMAND "${CPACK_POWER_MONITOR_STRIP}"
		--remove-section=.comment --remove-section=.note "${CPACK_TEMPORARY_DIRECTORY}${executable}"
		RESULT_VARIABLE failed)
	if(NOT failed EQUAL 0)
		message(FATAL_ERROR "cannot strip ${executable} with '${CPACK_POWER_MONITOR_STRIP}': ${failed}")
	endif()
endforeach()

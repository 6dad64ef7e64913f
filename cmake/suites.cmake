# The test suites that a build has, and those it must have. Each place that registers a suite says
# whether it could (suite_enabled NAME) or why not (suite_missing NAME WHY); a suite that
# POWER_MONITOR_REQUIRED_SUITES names (the presets name what their workflow is for) and that was
# not enabled fails the configuration with that reason, so that a workflow never passes without a
# suite that it is meant to run. A build without tests (BUILD_TESTING off) requires none. The suites: unit (GoogleTest), e2e (the simulated device's
# cases), board (the emulated boards' cases).
set(POWER_MONITOR_REQUIRED_SUITES "" CACHE STRING
	"Test suites this build must have (unit, e2e, board): configuring fails, saying why, where one cannot be enabled")

function(suite_enabled name)
	set_property(GLOBAL APPEND PROPERTY power_monitor_suites ${name})
endfunction()

function(suite_missing name why)
	set_property(GLOBAL PROPERTY power_monitor_suite_${name}_missing "${why}")
endfunction()

function(check_required_suites)
	get_property(enabled GLOBAL PROPERTY power_monitor_suites)
	set(missing "")
	foreach(name IN LISTS POWER_MONITOR_REQUIRED_SUITES)
		if(NOT name IN_LIST enabled)
			get_property(why GLOBAL PROPERTY power_monitor_suite_${name}_missing)
			if(NOT why)
				set(why "nothing registers it in this build")
			endif()
			string(APPEND missing "\n  ${name}: ${why}")
		endif()
	endforeach()
	if(missing)
		message(FATAL_ERROR "This build must have test suites that it could not enable:${missing}")
	endif()
endfunction()

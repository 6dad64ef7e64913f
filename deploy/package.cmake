# The documents that `cmake --install` puts beside the executables (the power_monitor(8),
# power_monitor_probe(8) and power_monitor_trial(8) man pages, an example sysctl drop-in for the dirty limits, the copyright
# and the changelog, the lintian overrides), and the Debian package that CPack makes of the
# installed tree: `cpack --preset device` gives power-monitor_<version>_arm64.deb.
#
# The package is the installed tree as it is, at the configured prefix, with maintainer scripts
# that enable and start the unit. It is the package that Debian's own tools build from the
# project's debian/ (dpkg-buildpackage), made of the same files: debian/'s changelog, copyright,
# maintainer scripts and lintian overrides, and the Maintainer, Depends and Description of
# debian/control (tests/package_dpkg_buildpackage compares the two packages). Its version is the
# project's, which debian/changelog and CHANGELOG.md follow (tests/changelogs_test).
set(package_docdir ${CMAKE_INSTALL_DATADIR}/doc/${package_name})
set(debian_dir ${PROJECT_SOURCE_DIR}/debian)
set(cpack_dir ${CMAKE_CURRENT_LIST_DIR}/debian)

# Debian wants man pages and changelogs compressed, without a time stamp that would make each
# build differ.
function(install_gzipped source destination)
	get_filename_component(name ${source} NAME)
	set(gzipped ${PROJECT_BINARY_DIR}/${name}.gz)
	add_custom_command(OUTPUT ${gzipped}
		COMMAND ${CMAKE_COMMAND} -E copy ${source} ${PROJECT_BINARY_DIR}/${name}
		COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/${name}
		DEPENDS ${source} VERBATIM)
	add_custom_target(gzip-${name} ALL DEPENDS ${gzipped})
	install(FILES ${gzipped} DESTINATION ${destination})
endfunction()

install_gzipped(${CMAKE_CURRENT_LIST_DIR}/power_monitor.8 ${CMAKE_INSTALL_MANDIR}/man8)
install_gzipped(${CMAKE_CURRENT_LIST_DIR}/power_monitor_probe.8 ${CMAKE_INSTALL_MANDIR}/man8)
install_gzipped(${CMAKE_CURRENT_LIST_DIR}/power_monitor_trial.8 ${CMAKE_INSTALL_MANDIR}/man8)
configure_file(${debian_dir}/changelog debian/changelog COPYONLY)
# Two builds of the same sources give the same package, with nothing set by the caller: its times
# are those of the changelog's newest entry, as dpkg-buildpackage takes them, unless
# SOURCE_DATE_EPOCH is set when CPack runs (deploy/debian/control-fields.cmake).
execute_process(COMMAND dpkg-parsechangelog -l ${PROJECT_BINARY_DIR}/debian/changelog -STimestamp
	OUTPUT_VARIABLE CPACK_POWER_MONITOR_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
	RESULT_VARIABLE failed ERROR_QUIET)
if(NOT failed EQUAL 0)
	set(CPACK_POWER_MONITOR_SOURCE_DATE_EPOCH "")
	message(STATUS "No dpkg-parsechangelog (dpkg-dev): the package's times are the build's, unless SOURCE_DATE_EPOCH is set")
endif()
install_gzipped(${PROJECT_BINARY_DIR}/debian/changelog ${package_docdir})

# The copyright file in Debian's machine-readable form carries the licence's own text, indented:
# the configuration stops where it does not carry LICENSE's.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Permission is hereby granted.*DEALINGS IN THE\nSOFTWARE[.]" license_text "${license}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(READ ${debian_dir}/copyright copyright)
string(FIND "${copyright}" "\nLicense: Expat\n${license_text}\n" at)
if(at EQUAL -1)
	message(FATAL_ERROR "debian/copyright does not carry LICENSE's text under License: Expat")
endif()
install(FILES ${debian_dir}/copyright DESTINATION ${package_docdir})
# An example only, never read by the system from there: the integrator chooses its figures with the
# probe and puts it in /etc/sysctl.d.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/60-power-monitor-dirty.conf DESTINATION ${package_docdir}/examples)
install(FILES ${debian_dir}/${package_name}.lintian-overrides
	DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package_name})

# A field of debian/control: its first line in the source's stanza or the package's, and for the
# package's Depends, the relations that dh's substitution variables leave where they are empty.
file(READ ${debian_dir}/control control)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_dir}/control)
function(control_field field variable)
	if(NOT control MATCHES "\n${field}: ([^\n]*)")
		message(FATAL_ERROR "debian/control has no ${field} field")
	endif()
	set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${package_name})
control_field(Maintainer CPACK_PACKAGE_CONTACT)
# The start-up files name the executable by its configured path: the package keeps the prefix and
# the absolute /etc paths of the build.
set(CPACK_SET_DESTDIR ON)
# A Debian package carries executables stripped as dh_strip strips them, whatever the build type.
set(CPACK_POWER_MONITOR_STRIP ${CMAKE_STRIP})
set(CPACK_POWER_MONITOR_EXECUTABLES ${CMAKE_INSTALL_FULL_SBINDIR}/power_monitor
	${CMAKE_INSTALL_FULL_SBINDIR}/power_monitor_trial)
set(CPACK_PRE_BUILD_SCRIPTS ${cpack_dir}/strip.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
control_field(Section CPACK_DEBIAN_PACKAGE_SECTION)
control_field(Priority CPACK_DEBIAN_PACKAGE_PRIORITY)
# /bin/sh and sync are Essential, but shutdown comes with the init system, in a package that is
# neither Essential nor in a minimal image: each of these ships one that takes -h now.
control_field(Depends depends)
string(REGEX REPLACE "[$][{][^}]*[}], " "" CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
# CPack takes the first line from the project's description, and the rest from here.
if(NOT control MATCHES "\nDescription: [^\n]*\n((  *[^\n]*\n)*)")
	message(FATAL_ERROR "debian/control's Description has no long description")
endif()
string(REGEX REPLACE "\n $" "" description "\n${CMAKE_MATCH_1}")
string(REPLACE "\n " "\n" description "${description}")
string(SUBSTRING "${description}" 1 -1 CPACK_DEBIAN_PACKAGE_DESCRIPTION)
# CPack would name the build machine's architecture; the package is for the target's.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
	set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL x86_64)
	set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
# The init script and the rotation of its log are the administrator's to edit, so an upgrade must
# not overwrite them unasked.
set(control_files ${debian_dir}/preinst ${debian_dir}/postinst ${debian_dir}/prerm ${debian_dir}/postrm)
if(POWER_MONITOR_INSTALL_SYSVINIT)
	file(WRITE ${PROJECT_BINARY_DIR}/conffiles "${init_script_dir}/power_monitor\n${logrotate_dir}/${package_name}\n")
	list(APPEND control_files ${PROJECT_BINARY_DIR}/conffiles)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${control_files})
# The executable embeds the C library that it is linked with: Static-Built-Using names musl's
# source package and version, as this machine's musl-dev for the target has them, so that
# rebuilders know when a fix in musl matters. CPack writes no such field, nor Installed-Size as
# dpkg computes it: a script of the package's own makes the package again with them, once CPack
# has made it.
set(CPACK_POWER_MONITOR_STATIC_BUILT_USING "")
if(MUSL_TRIPLE)
	execute_process(
		COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})"
			musl-dev:${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
		OUTPUT_VARIABLE CPACK_POWER_MONITOR_STATIC_BUILT_USING RESULT_VARIABLE failed ERROR_QUIET)
	if(NOT failed EQUAL 0)
		set(CPACK_POWER_MONITOR_STATIC_BUILT_USING "")
		message(STATUS "No musl-dev:${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} known to dpkg: the package names no Static-Built-Using")
	endif()
endif()
set(CPACK_POST_BUILD_SCRIPTS ${cpack_dir}/control-fields.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

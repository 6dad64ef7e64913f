################################################################################
#
# power-monitor
#
################################################################################

# The power-loss supervisor, built with its own CMake project: from the project's tree that this
# external tree is in, at the version that its CMakeLists.txt gives, or from a release tarball
# (BR2_PACKAGE_POWER_MONITOR_TARBALL), whose sha256 must be in a hash file (power-monitor.hash
# here has none for it: Buildroot refuses the tarball until the integrator's own names it). The
# project's CMake links the executable as the device needs it (static, pages of every size the
# processor's kernels use, no RELRO segment against musl), whatever flags Buildroot's wrapper adds.
POWER_MONITOR_TARBALL = $(call qstrip,$(BR2_PACKAGE_POWER_MONITOR_TARBALL))
ifeq ($(POWER_MONITOR_TARBALL),)
POWER_MONITOR_SITE = $(realpath $(BR2_EXTERNAL_POWER_MONITOR_PATH)/../..)
POWER_MONITOR_SITE_METHOD = local
POWER_MONITOR_VERSION = $(shell sed -n 's/^project.power_monitor VERSION \([^ ]*\).*/\1/p' \
	$(POWER_MONITOR_SITE)/CMakeLists.txt)
# What a local build must not copy, nor legal-info archive: the project's own build trees.
POWER_MONITOR_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude /build --exclude /.cache
power-monitor-legal-info: RSYNC_VCS_EXCLUSIONS += $(POWER_MONITOR_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS)

else
POWER_MONITOR_SOURCE = $(notdir $(POWER_MONITOR_TARBALL))
POWER_MONITOR_SITE = $(patsubst %/,%,$(dir $(POWER_MONITOR_TARBALL)))
POWER_MONITOR_VERSION = $(patsubst power_monitor-%.tar.gz,%,$(POWER_MONITOR_SOURCE))
endif
POWER_MONITOR_LICENSE = MIT
POWER_MONITOR_LICENSE_FILES = LICENSE

# The start-up files of the image's init system only; /usr is the prefix that they name the
# executable by.
POWER_MONITOR_CONF_OPTS = -DPOWER_MONITOR_STATIC=ON
ifeq ($(BR2_INIT_SYSTEMD),y)
POWER_MONITOR_CONF_OPTS += -DPOWER_MONITOR_INSTALL_SYSTEMD=ON \
	-DPOWER_MONITOR_SYSTEMD_UNIT_DIR=/usr/lib/systemd/system
endif
ifeq ($(BR2_INIT_BUSYBOX)$(BR2_INIT_SYSV),y)
POWER_MONITOR_CONF_OPTS += -DPOWER_MONITOR_INSTALL_SYSVINIT=ON
endif

# What the project installs for Debian and for init scripts, which no Buildroot image uses: the
# lintian overrides; the init script and its log's rotation, where inittab starts the monitor.
define POWER_MONITOR_REMOVE_UNUSED
	rm -f $(TARGET_DIR)/usr/share/lintian/overrides/power-monitor \
		$(TARGET_DIR)/etc/init.d/power_monitor \
		$(TARGET_DIR)/etc/logrotate.d/power-monitor
	rmdir $(TARGET_DIR)/usr/share/lintian/overrides $(TARGET_DIR)/usr/share/lintian \
		$(TARGET_DIR)/etc/logrotate.d 2>/dev/null || true
endef
POWER_MONITOR_POST_INSTALL_TARGET_HOOKS += POWER_MONITOR_REMOVE_UNUSED

# BusyBox init and SysV init: the lines of the inittab file that the project installs for the
# image's init (BusyBox's "::" lines; SysV's, which that file holds as comments), in /etc/inittab
# once each, so that init gives the kernel's write-back its priority at boot, and starts the
# monitor when rcS has ended and again whenever it dies. Once every
# package is installed, in the image's own inittab: with per-package directories, the package's
# install step would see none, and its line would become an inittab of its own. systemd: the
# unit, whose [Install] section Buildroot's preset-all enables. OpenRC, or no init: nothing.
ifeq ($(BR2_INIT_BUSYBOX),y)
POWER_MONITOR_INITTAB_LINE = /^::/p
else ifeq ($(BR2_INIT_SYSV),y)
POWER_MONITOR_INITTAB_LINE = s/^\# \([[:alnum:]]\{1,4\}:[S0-9]*:\(sysinit\|respawn\):.*\)/\1/p
endif
ifneq ($(POWER_MONITOR_INITTAB_LINE),)
define POWER_MONITOR_ADD_INITTAB_LINE
	sed -n '$(POWER_MONITOR_INITTAB_LINE)' $(TARGET_DIR)/usr/share/power_monitor/inittab | \
	while IFS= read -r line; do \
		grep -qxF "$$line" $(TARGET_DIR)/etc/inittab || \
			printf '%s\n' '# The power-loss supervisor (power-monitor)' "$$line" >>$(TARGET_DIR)/etc/inittab; \
	done
endef
POWER_MONITOR_TARGET_FINALIZE_HOOKS += POWER_MONITOR_ADD_INITTAB_LINE
endif

# The shutdown command for BusyBox init, once every package is installed: only where none of
# theirs is there. Ours from a run before, of this version or an earlier one (an incremental
# rebuild after an update), is told by the line that every version of it holds, and replaced.
POWER_MONITOR_SHUTDOWN_DIRS = sbin usr/sbin bin usr/bin
POWER_MONITOR_SHUTDOWN_MARK = \# power-monitor's shutdown for BusyBox init: the package replaces a file with this line.
ifeq ($(BR2_PACKAGE_POWER_MONITOR_SHUTDOWN),y)
define POWER_MONITOR_INSTALL_SHUTDOWN
	for dir in $(POWER_MONITOR_SHUTDOWN_DIRS); do \
		cmd=$(TARGET_DIR)/$$dir/shutdown; \
		if [ -e $$cmd ] && ! grep -qxF "$(POWER_MONITOR_SHUTDOWN_MARK)" $$cmd; then \
			echo "power-monitor: /$$dir/shutdown is another package's: its shutdown is left out"; \
			exit 0; \
		fi; \
	done; \
	$(INSTALL) -D -m 0755 $(POWER_MONITOR_PKGDIR)/shutdown $(TARGET_DIR)/sbin/shutdown
endef
POWER_MONITOR_TARGET_FINALIZE_HOOKS += POWER_MONITOR_INSTALL_SHUTDOWN
endif

$(eval $(cmake-package))

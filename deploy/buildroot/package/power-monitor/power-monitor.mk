################################################################################
#
# power-monitor
#
# The power-loss supervisor, built with its own CMake project: from the project's tree that this
# external tree is in, or from a release tarball (BR2_PACKAGE_POWER_MONITOR_TARBALL). The
# project's CMake links the executable as the device needs it (static, pages of every size the
# processor's kernels use, no RELRO segment against musl), whatever flags Buildroot's wrapper adds.
#
################################################################################

POWER_MONITOR_TARBALL = $(call qstrip,$(BR2_PACKAGE_POWER_MONITOR_TARBALL))
ifeq ($(POWER_MONITOR_TARBALL),)
POWER_MONITOR_SITE = $(realpath $(BR2_EXTERNAL_POWER_MONITOR_PATH)/../..)
POWER_MONITOR_SITE_METHOD = local
# What a local build must not copy: the project's own build trees.
POWER_MONITOR_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude /build --exclude /.cache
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

# BusyBox init: the BusyBox lines of the inittab file that the project installs ("::" lines), in
# /etc/inittab once, so that init starts the monitor and respawns it. SysV init: the init script
# under the name that rcS runs. systemd: the unit, whose [Install] section Buildroot's preset-all
# enables. OpenRC, or no init: nothing.
ifeq ($(BR2_INIT_BUSYBOX),y)
define POWER_MONITOR_INSTALL_INIT_SYSV
	sed -n '/^::/p' $(TARGET_DIR)/usr/share/power_monitor/inittab | while IFS= read -r line; do \
		grep -qxF "$$line" $(TARGET_DIR)/etc/inittab || \
			printf '%s\n' '# The power-loss supervisor (power-monitor)' "$$line" >>$(TARGET_DIR)/etc/inittab; \
	done
endef
else ifeq ($(BR2_INIT_SYSV),y)
define POWER_MONITOR_INSTALL_INIT_SYSV
	mv $(TARGET_DIR)/etc/init.d/power_monitor $(TARGET_DIR)/etc/init.d/S01power_monitor
endef
endif

# The shutdown command for BusyBox init, once every package is installed: only where none of
# theirs is there (ours, from a run before, is replaced).
POWER_MONITOR_SHUTDOWN_DIRS = sbin usr/sbin bin usr/bin
ifeq ($(BR2_PACKAGE_POWER_MONITOR_SHUTDOWN),y)
define POWER_MONITOR_INSTALL_SHUTDOWN
	for dir in $(POWER_MONITOR_SHUTDOWN_DIRS); do \
		cmd=$(TARGET_DIR)/$$dir/shutdown; \
		if [ -e $$cmd ] && ! cmp -s $$cmd $(POWER_MONITOR_PKGDIR)/shutdown; then \
			echo "power-monitor: /$$dir/shutdown is another package's: its shutdown is left out"; \
			exit 0; \
		fi; \
	done; \
	$(INSTALL) -D -m 0755 $(POWER_MONITOR_PKGDIR)/shutdown $(TARGET_DIR)/sbin/shutdown
endef
POWER_MONITOR_TARGET_FINALIZE_HOOKS += POWER_MONITOR_INSTALL_SHUTDOWN
endif

$(eval $(cmake-package))

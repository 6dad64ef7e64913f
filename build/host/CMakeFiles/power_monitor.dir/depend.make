# Empty dependencies file for power_monitor.
# This may be replaced when dependencies are built.

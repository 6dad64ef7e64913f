# The packages of the power_monitor external tree.
include $(sort $(wildcard $(BR2_EXTERNAL_POWER_MONITOR_PATH)/package/*/*.mk))

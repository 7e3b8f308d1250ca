// Velmor quick start: run with  build/tools/velmor-host/velmor-host examples/quickstart.ipf
// (scripts/demo does the set-up and runs it).

// The module is loaded; its functions answer host message 15.
message 15 14
message 15 20

// The error stack: empty after start-up, visible in root:tango:common.
tango_get_error_stack()
dump root:tango:common

// Image projection: a 3 x 2 image, summed along q (one value per row) and
// along p (one value per column).
Make/O/D root:img = {{1, 2, 3}, {10, 20, 30}}
Make/O/D root:profile
tango_compute_image_proj(root:img, root:profile, 0, 0, 0, 2, 1)
print root:profile
tango_compute_image_proj(root:img, root:profile, 1, 0, 0, 2, 1)
print root:profile

// A region outside the image is refused, and the error stack says why.
print tango_compute_image_proj(root:img, root:profile, 0, 0, 0, 5, 1)
tango_get_error_stack()
print root:tango:common:error_stack

// A TANGO device: @DEVICE@ is the address of a TangoTest server (scripts/demo
// starts one without a database). The first call that names a device opens it
// and mirrors its interface under root:tango:devices.
print tango_open_device("@DEVICE@")
print tango_get_dev_status("@DEVICE@")
print tango_ping_device("@DEVICE@")
tango_set_dev_timeout("@DEVICE@", 2500)
print tango_get_dev_timeout("@DEVICE@")

// Who the device is: its class, server, host and alias ("--" without a database).
dump root:tango:devices:sys:tg_test:1:info

// Its commands and attributes, one row each; the mirror also holds them as
// root:tango:devices:sys:tg_test:1:commands:clist and ...:attributes:alist.
print tango_get_dev_cmd_list("@DEVICE@", "cmds")
dump root:tango:devices:sys:tg_test:1:commands:DevVarDoubleStringArray
print tango_get_dev_attr_list("@DEVICE@", "attrs")
dump root:tango:devices:sys:tg_test:1:attributes:double_scalar

// The last requests the device received, into its tmp folder.
print tango_get_dev_black_box("@DEVICE@", "bb", 3)
print numpnts(root:tango:devices:sys:tg_test:1:tmp:bb)

// A device that does not exist: -1, and the error stack says why.
print tango_open_device("sys/no_such/device")
tango_get_error_stack()
print root:tango:common:error_stack[0][1], root:tango:common:error_stack[0][2]
print tango_close_device("@DEVICE@")

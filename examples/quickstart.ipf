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

// Data: a command's argument comes from an Igor object and its result goes
// into one; folders named on the way into Igor are made.
Variable root:x = 2.5
print tango_command_inout("@DEVICE@", "DevDouble", "root:x", "root:data:y")
print root:data:y
Make/O/D root:in = {1, 2, 3}
print tango_command_inout("@DEVICE@", "DevVarDoubleArray", "root:in", "root:data:out")
print root:data:out

// A scalar attribute into a variable, with its time stamp (seconds since
// 1904) and quality (0: valid) beside it as ls_ts and ls_qlt.
print tango_read_attribute("@DEVICE@", "long_scalar", "root:data:ls")
print root:data:ls_qlt

// A spectrum into a wave of the TANGO element type (unsigned 16-bit: 80),
// and an image with TANGO's x as the Igor row and y as the column.
print tango_read_attribute("@DEVICE@", "ushort_spectrum_ro", "root:data:sp")
print WaveType(root:data:sp), numpnts(root:data:sp)
print tango_read_attribute("@DEVICE@", "ushort_image_ro", "root:data:img")
print WaveType(root:data:img), DimSize(root:data:img, 0), DimSize(root:data:img, 1)

// Saving the results: root:data (the spectrum, the image, the command results
// and the scalar with its companions) as a packed experiment file in the
// working directory, inside a top folder "data" as Igor's SaveData/T makes it.
// Igor opens it as it is (File > Open Experiment, or LoadData/R in a procedure).
SetDataFolder root:data
SaveData/O/T "velmor_quickstart.pxp"
SetDataFolder root:
print "saved root:data in velmor_quickstart.pxp"

// Writing takes a wave of exactly the attribute's type; read it back.
Make/O/D root:values = {0.5, 1.5, 2.5}
print tango_write_attribute("@DEVICE@", "double_spectrum", "root:values")
print tango_read_attribute("@DEVICE@", "double_spectrum", "root:data:back")
print root:data:back

// Several attributes in one request: attribute#object, separated by ";".
print tango_read_attributes("@DEVICE@", "double_scalar#root:data:d;short_scalar#root:data:s")

// A wave of another type is refused before the device is called.
Make/O/I root:wrong = {1, 2}
print tango_write_attribute("@DEVICE@", "double_spectrum", "root:wrong")
tango_get_error_stack()
print root:tango:common:error_stack[1][1]
print root:tango:common:error_stack[2][2]
print tango_close_device("@DEVICE@")

// ---- TANGO 9 types -----------------------------------------------------------
// 64-bit integers need Igor 7 or later (velmor-host --igor-version 800): a
// spectrum of them lands in a wave of Igor 7's 64-bit type (0x80, Make/L),
// all 64 bits of each value. @FIXTURE@ is the test bed's fixture device,
// which serves an enumeration and encoded data.
print tango_read_attribute("@DEVICE@", "long64_spectrum_ro", "root:data:l64")
print WaveType(root:data:l64), numpnts(root:data:l64)
// An enumeration reads as its label's index (colour is Blue, index 2); the
// device mirror keeps the labels beside the attribute, so that index gives
// the label.
print tango_read_attribute("@FIXTURE@", "colour", "root:data:colour")
print root:data:colour, root:tango:devices:test:fixture:1:attributes:colour:enum_labels[2]
// Encoded data: the bytes in an unsigned 8-bit wave, the format beside it in
// a string variable named after it with "_fmt".
Make/O/B/U root:frame = {0, 128, 255}
String root:frame_fmt = "gray8"
print tango_write_attribute("@FIXTURE@", "encoded", "root:frame")
print tango_read_attribute("@FIXTURE@", "encoded", "root:data:frame")
print root:data:frame, root:data:frame_fmt
print tango_close_device("@FIXTURE@")

// Monitoring: the monitor task polls double_scalar every 200 ms in the
// background, and Igor's idle messages hand the latest value over, into
// root:mon:ds with its time stamp ds_ts and quality ds_qlt beside it (`idle`
// sends idle messages for that many milliseconds, as Igor does while it
// waits). The first value is read when the monitor starts. The client
// identifier is what the other monitor functions take (-1: every client).
Variable root:client = tango_start_attr_monitor("@DEVICE@", "double_scalar", "root:mon:ds", 200)
idle 1000
print root:mon:ds, root:mon:ds_ts, root:mon:ds_qlt
print tango_stop_attr_monitor("@DEVICE@", "double_scalar", root:client)

// A trend: with a depth, a client keeps every value, not only the latest, in
// a wave that grows to that many points and then rolls (the oldest goes),
// with the values' time stamps in root:mon:tr_ts and their qualities in
// root:mon:tr_qlt, point for point: ready to plot, as Display root:mon:tr vs
// root:mon:tr_ts. A 20 ms monitor gives 50 points a second, although Igor
// hands values over at most every 50 ms. The depth is set on the start's line
// (in a procedure: right after it), so that the trend holds the first value.
Variable root:trclient = tango_start_attr_monitor("@DEVICE@", "double_scalar", "root:mon:tr", 20); print tango_set_attr_monitor_depth("@DEVICE@", "double_scalar", 500, root:trclient)
idle 500
print numpnts(root:mon:tr), numpnts(root:mon:tr_ts), WaveType(root:mon:tr_qlt)
// A smaller depth keeps the newest points at once.
print tango_set_attr_monitor_depth("@DEVICE@", "double_scalar", 5, root:trclient)
print numpnts(root:mon:tr), root:mon:tr_qlt
print tango_stop_attr_monitor("@DEVICE@", "double_scalar", root:trclient)
print tango_close_device("@DEVICE@")

// ---- TANGO events --------------------------------------------------------
// An event client: the server pushes the value and TANGO hands it to the
// module on its own thread; Igor's idle messages hand it over, with the
// value's own time stamp and quality, as for a monitor. @FIXTURE@ is the test
// bed's fixture device; every write of its event_double pushes a change event.
// The client identifier comes from the monitors' sequence, and the monitor
// functions stop, suspend and resume event clients too. The value the
// attribute holds now comes first, with the subscription; then each write.
Variable root:evclient = tango_start_attr_event("@FIXTURE@", "event_double", "root:ev:d", "change")
idle 200
print root:ev:d
Variable root:w = 1.25
print tango_write_attribute("@FIXTURE@", "event_double", "root:w")
idle 200
print root:ev:d, root:ev:d_qlt
Variable root:w = 2.5
print tango_write_attribute("@FIXTURE@", "event_double", "root:w")
idle 200
print root:ev:d, root:ev:d_qlt
print tango_stop_attr_monitor("@FIXTURE@", "event_double", root:evclient)

// Values, objects and the two functions that need no device.
Make/O/D/N=(3,2) img = {{1, 2, 3}, {10, 20, 30}}
Make/O prof
print tango_compute_image_proj(img, prof, 0, 0, 0, 2, 1), prof
print tango_compute_image_proj(img, prof, 1, 2, 1, 0, 0); print prof, WaveType(prof), numpnts(prof)
Make/B/U/N=(2,2) bytes = {255, 255, 255, 255}
print tango_compute_image_proj(bytes, prof, 0, 0, 0, 1, 1), prof

Variable big = 4000000000; Variable/C z = cmplx(1.5, -0.1); String s = "semi;colon"
print big, z, s, NaN, -Inf, 1e300   // a trailing comment
print img[2][1], img
print tango_get_error_stack(), DimSize(root:tango:common:error_stack, 0), DimSize(root:tango:common:error_stack, 1)
NewDataFolder/O/S root:data
Make/T names = {"a\"b", "c\\d"}
dump root
message 15 20
message 15 1000
idle 30

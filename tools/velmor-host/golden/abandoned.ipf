// Lines that fail are abandoned; the script goes on and ends with status 1.
Make/O/C/N=(2,2) cimg
Make/O dest
print tango_compute_image_proj(cimg, dest, 0, 0, 0, 1, 1); print "not printed"
print tango_get_error_stack(), root:tango:common:error_stack[0][1], root:tango:common:error_stack[0][2]
Make/O/D/N=4 line
print tango_compute_image_proj(line, dest, 0, 0, 0, 1, 1), root:tango:common:error
print tango_get_error_stack(); print root:tango:common:error_stack[0][2]
print tango_compute_image_proj(missing, dest, 0, 0, 0, 1, 1)
print tango_get_error_stack(); print root:tango:common:error_stack
print missing
print "still running"

// Igor 6 has no 64-bit integer waves: /L is an unknown flag of Make.
Make/I/U u32 = {4294967295}; print u32, WaveType(u32)
Make/L big = {1}
print "never"

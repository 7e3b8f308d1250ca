// --echo: each line before its output, prefixed as in Igor's history.
Variable gain = 2; Make/O/L big = {9007199254740993}
print gain, big; print "after"

print nope
print "goes on"
print (
print "never"

// --help prints the usage and the external functions; the script does not run.
print "never"

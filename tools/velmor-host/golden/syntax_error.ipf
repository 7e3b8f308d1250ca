print "before"
print "not run either"; print (1)
print "never"

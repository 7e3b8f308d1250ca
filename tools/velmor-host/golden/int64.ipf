// 64-bit integer waves (Igor 7 and later): exact values in and out.
Make/L big = {-9223372036854775808, 9223372036854775807, 9007199254740993, -1}
Make/L/U ubig = {18446744073709551615, 0x8000000000000000, 9007199254740993, -5}
print big, WaveType(big); print ubig, WaveType(ubig)
print big[2], ubig[0], big[0], numpnts(ubig)
Variable v = big[2]; print v
Make/L sat = {1e30, -1e30, -2.9, NaN, 99999999999999999999, -99999999999999999999}
Make/L/U usat = {1e30, -1e30, 2.9, 99999999999999999999}
print sat, usat
Make/O/L/N=(3,2) img = {{1, 2, 3}, {4, 5, 6}}
Make/O/L/U/N=2 zeros
dump
Make/L/C c

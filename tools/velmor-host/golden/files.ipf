// Igor files: binary waves and packed experiments, written and read back.
Make/O/D/N=(3,2) img = {{1, 2, 3}, {10, 20, 30}}
Make/T names = {"", "Grüße", "a\"b"}
Note img, "exposure 1 s"; Note/K names, "labels"; print note(img), note(names)
Variable x = 2.5; Variable/C z = cmplx(1, -2); String s = "hello"
NewDataFolder/O sub; Variable sub:k = 7; String sub:t = "inner"
Save/C img as "img.ibw"
Save/C img as "img.ibw"
Save/C/O img as "img.ibw"; Save/C names as "no/such/folder/names.ibw"
SaveData/R "data.pxp"; SaveData/T/L=1 "top.pxp"; SaveData/T=run_7/R "named.pxp"
SaveExperiment as "experiment.pxp"
NewDataFolder/O/S root:back
LoadData/R "data.pxp"
LoadData "data.pxp"
LoadWave "img.ibw"
LoadWave/O "img.ibw"; LoadData/R "named.pxp"; LoadData/R "top.pxp"
dump
print note(img)
LoadWave/O "missing.ibw"
LoadData/O "img.ibw"
Save img as "x.txt"

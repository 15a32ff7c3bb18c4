# Empty compiler generated dependencies file for kobri.
# This may be replaced when dependencies are built.

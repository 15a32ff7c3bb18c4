# Empty compiler generated dependencies file for kobri_test_support.
# This may be replaced when dependencies are built.

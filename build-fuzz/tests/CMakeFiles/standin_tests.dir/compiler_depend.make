# Empty compiler generated dependencies file for standin_tests.
# This may be replaced when dependencies are built.

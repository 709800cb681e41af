# A scene too large for memory is built beside the current one, so failing
# to build it leaves scene, selection and undo history as they were.
load scene.vsc
select |world|box
move 1 2 3
! generate 2147483647
history
selection
count

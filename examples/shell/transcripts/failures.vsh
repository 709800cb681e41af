# A failing command changes nothing: not the scene, not the selection, not
# the undo history. Each line below fails; the state is shown after them.
load scene.vsc
select |world|box |world|cam
move 1 2 3
# Loading a directory wipes nothing (outOfMemory.vsh: nor does a scene too
# large for memory).
! load .
history
selection
# Saving where no file can be replaced says so in one line.
! save /dev/full
! save .
! save no-such-directory/scene.vsc
# Extra words are refused with the command's usage.
! undo 3
! count x
! tree |world 1 extra
! clear now
! move 1 2 3 4
# Errors that say what to do.
! select world
! generate 10 0
! generate ten
select |world|set
! ungroup
select |world|grp|a
! ungroup
# Numbers must be finite; camera planes stay in order.
select |world|box
! move nan 0 0
! move 0 1e400 0
! rotate 0 0 inf
! set d nan
! set f 1e39
! set i3 1,2,3e10
! set d3 1,-inf,0
select |world|cam
! camera nearClipPlane -1
! camera nearClipPlane 20000
! camera farClipPlane 0.05
! camera focalLength 1e39
# Nothing above changed the scene or the undo stack.
history
dump

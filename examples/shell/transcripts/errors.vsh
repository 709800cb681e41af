# Bad input gets one line naming the command, the argument and the reason,
# and changes nothing.
load scene.vsc
! frobnicate
!
! ""
! load missing.vsc
! load bad.vsc
! select
! select |world|nope
! select |world|box,,/stage
! select |world|box,
! select |world,#x
! select plain
! select -bogus |world
! move 1 2 3
select |world|box
! move 1 two 3
! set nope 1
! set i 1.5
! set b maybe
! set e z
! set c 1,2
! set g anything
! rename cam
! rename "bad name"
! parent |world|box
select |world|grp
! parent |world|grp|a
! parent |world|set,/stage
! reorder a b
! camera focalLength 50
select |world|cam
! camera zoom 2
! camera focalLength x
! menu Nope
! group box
! undo
! redo
! generate -5
# Nothing above changed the scene or the undo stack.
history
dump

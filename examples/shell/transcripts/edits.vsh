# Every edit kind, then all undone (the dump equals the loaded scene) and
# all redone (the dump equals the edited scene).
load scene.vsc
dump
select |world|box
move 1 2 3
rotate 0 90 0
scale 2 2 2
pivot 0 1 0
shear 0.5 0 0
matrix
set b false
set i 42
set f 0.25
set d 3.5
set s "hello world"
set c 0,0.5,1
set e c
set i3 4,5,6
set f3 1,2,3
set d3 0.5,0.25,0.125
meta i unit mm
meta d note heavy
attrs
rename crate
duplicate
select |world|grp|a |world|grp|c
delete
select |world|grp
reorder b
ungroup
select |world|b |world|cam
group pair
select |world|crate1
parent |world|pair
hide
select |world|pair
menu Visibility/Hide
menu Duplicate
select |world|pair|cam
camera focalLength 50
camera projection orthographic
tree
dump
history
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
! undo
dump
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
! redo
dump
tree

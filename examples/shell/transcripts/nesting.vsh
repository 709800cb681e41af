# Two runtimes, one hung below a gateway of the other: paths, matrices,
# path mapping and the runtime's own one-segment path format.
load scene.vsc
tree |world|set
matrix |world|set,/stage/cube
select nested:stage.cube
selection
select ref:world.grp.b
selection
map |world|set,/stage/cube
map |world|grp|a
! parent |world|grp|b
log on
select |world|set
rename gateway
tree |world|gateway
matrix |world|gateway,/stage/cube
undo
select |world|set,/stage/cube
move 0 0 0
matrix
bbox
select |world|set,/stage
ungroup
tree |world|set
undo
tree |world|set
select -subtree |world|set
selection
deselect |world|set
selection
clear
selection
# A selection across both runtimes goes in one undo step; an item below
# another selected one goes with it.
select |world|box |world|set,/stage/cube
delete
tree
undo
selection
select |world|set |world|set,/stage
delete
tree
undo
tree |world|set
# New nodes go into the runtime of their parent.
create Mesh prop |world|set,/stage
create Light lamp |world|set
undo
undo

NAME r
ROWS
 N obj
 L c1
 G c2
 E c3
COLUMNS
 MARK0 'MARKER' 'INTORG'
 x obj 1 c1 1
 x c2 1.5D1
 MARK1 'MARKER' 'INTEND'
 y obj -2 c3 1
RHS
 B obj 3 c1 4
 B c2 1 c3 2
RANGES
 R c1 2 c3 -1
BOUNDS
 UP BND x 9
 MI BND y
QUADOBJ
 x x 2
 x y 1
ENDATA

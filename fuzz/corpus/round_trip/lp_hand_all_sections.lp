Maximize
 obj: 3 x + 2 y - z + 4
Subject To
 c1: x + y + z <= 10
 c2: x - y >= -2
 c3: -1 <= x + z
 <= 8
Bounds
 x <= 4
 -1 <= y <= 5
 z free
General
 x
Binary
 w
End
